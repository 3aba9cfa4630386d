// The English texts of every table. Where the installer's documentation
// quotes a text, it is reproduced here word for word (spaces before line
// breaks included); the rest is our own wording.
#include "default_texts.h"

namespace marlinpack {

namespace {

// Each entry is {table, index, text}: pages 0 to 11 (with gaps), 0x60 for messages, 0x70 for
// errors and 0x80 for buttons. Indices ascend within each table but may skip, as on page 1 (0 to
// 3, 6, 7). %PRODUCTTITLE% and %DISK% are named placeholders, and %s marks a value inserted into
// the text. Some texts, such as 0x70 entries 8 and 25, hold two. & precedes a caption's access-key
// letter.
const DefaultText kTexts[] = {
    // Page 0: language.
    {0, 0, "%PRODUCTTITLE% Setup"},
    {0, 1, "Select language"},
    {0, 2, "Please select Setup language from the list below."},
    {0, 3, "Language:"},

    // Page 1: welcome.
    {1, 0, "%PRODUCTTITLE% Setup"},
    {1, 1, "Welcome to the %PRODUCTTITLE% Setup program"},
    {1, 2, "This program will install %PRODUCTTITLE% on your computer."},
    {1, 3, "It is strongly recommended that you exit all Windows programs before running this Setup program."},
    {1, 6, "Click Next to continue, or Cancel to exit Setup."},
    {1, 7, "Welcome to %PRODUCTTITLE% Setup"},

    // Page 2: licence.
    {2, 0, "%PRODUCTTITLE% Setup"},
    {2, 1, "License Agreement"},
    {2, 2, "Please read the following license agreement carefully."},
    {2, 3, "Do you accept all the terms of the preceding license agreement?"},

    // Page 3: readme.
    {3, 0, "%PRODUCTTITLE% Setup"},
    {3, 1, "Readme Information"},
    {3, 2, "Please read the following information about %PRODUCTTITLE%."},

    // Page 6: destination folder.
    {6, 0, "%PRODUCTTITLE% Setup"},
    {6, 1, "Choose Destination Folder"},
    {6, 2, "Setup will install %PRODUCTTITLE% in the following folder. To install into a different folder, click Browse and select another folder."},
    {6, 3, "Destination folder"},
    {6, 4, "Select the folder to install %PRODUCTTITLE% in:"},
    {6, 5, "Required free space:"},
    {6, 6, "Available free space on disk %DISK%:"},

    // Page 8: Start Menu folder and shortcuts.
    {8, 0, "%PRODUCTTITLE% Setup"},
    {8, 1, "Select Start Menu Folder"},
    {8, 2, "Setup will add the program's &shortcuts to the following Start Menu folder:"},
    {8, 3, "Create the program &group"},
    {8, 4, "Create shortcuts on the &Desktop"},
    {8, 5, "Create shortcuts on the &Quick Launch panel"},

    // Page 9: ready.
    {9, 0, "%PRODUCTTITLE% Setup"},
    {9, 1, "Ready to Install"},
    {9, 2, "Setup is now ready to begin installing %PRODUCTTITLE% on your computer."},
    {9, 3, "Click Install to continue with the installation, or click Back if you want to review or change any settings."},

    // Page 10: installing, with the captions of the install steps (4..14).
    {10, 0, "%PRODUCTTITLE% Setup"},
    {10, 1, "Installing"},
    {10, 2, "Please wait while Setup installs %PRODUCTTITLE% on your computer."},
    {10, 3, "If you want to interrupt the installation process, click Cancel."},
    {10, 4, "Extracting files..."},
    {10, 5, "Creating Start menu shortcut..."},
    {10, 6, "Creating registry entries..."},
    {10, 7, "Modifying INI files..."},
    {10, 8, "Creating associations..."},
    {10, 9, "Updating shared file counts..."},
    {10, 10, "Registering components..."},
    {10, 11, "Registering type libraries..."},
    {10, 12, "Calling component functions..."},
    {10, 13, "Finishing setup..."},
    {10, 14, "Deleting temporary files..."},

    // Page 11: finish.
    {11, 0, "%PRODUCTTITLE% Setup"},
    {11, 1, "Completing the %PRODUCTTITLE% Setup"},
    {11, 2, "Setup has finished installing %PRODUCTTITLE% on your computer."},
    {11, 3, "Click Finish to exit Setup."},
    {11, 4, "&Launch %PRODUCTTITLE%"},
    {11, 5, "Show the &readme file"},
    {11, 6, "&Restart the computer now"},
    {11, 7, "The installation has completed with errors. Some parts of %PRODUCTTITLE% may not have been installed."},
    {11, 8, "Setup will restart the computer when you click Finish. Please save your work in other programs first."},
    {11, 9, "Some files are in use and will be replaced when the computer restarts."},
    {11, 10, "The computer must be restarted to update the system configuration."},

    // Messages: questions and notices.
    {0x60, 0, "Setup is not complete. If you quit now, the application will not be installed.\n\nAre you sure you want to quit the setup?"},
    {0x60, 1, "The computer must be restarted to update the system configuration.\n\nDo you want to restart the computer now?"},
    {0x60, 2, "The installation path is not valid! It must be a full path with a drive letter and a root folder, for example C:\\Program Files\\Product."},
    {0x60, 3, "The destination folder is not valid! It must be a full path with a drive letter and a root folder."},
    {0x60, 4, "Are you sure you want to cancel the extraction?"},
    {0x60, 5, "Some files are in use and will be replaced when the computer restarts.\n\nDo you want to restart the computer now?"},
    {0x60, 6, "The installer needs to update the file '%s',  \nbut it is currently in use by another application. Would you like to try replacing it again  \nbefore requiring a reboot to replace the file?"},
    {0x60, 7, "The file '%s'  \nis in use by another application and cannot be replaced."},
    {0x60, 8, "Setup is not complete. If you quit now, the application may not be installed correctly.\n\nAre you sure you want to quit the setup?"},
    {0x60, 9, "The installation has completed with errors. Some parts of the application may not have been installed."},
    {0x60, 10, "Please restart your computer before you use %s."},

    // Errors.
    {0x70, 0, "Error creating a dialog window. Setup cannot continue."},
    {0x70, 1, "Insufficient rights to open existing file '%s'  \nfor read access. Continue?"},
    {0x70, 2, "Insufficient rights to open existing file '%s'  \nfor write access. Continue?"},
    {0x70, 3, "Insufficient rights to open existing file '%s'  \nfor read and write access. Continue?"},
    {0x70, 4, "Error opening existing file '%s'  \nfor read access. %sContinue?"},
    {0x70, 5, "Error opening existing file '%s'  \nfor write access. %sContinue?"},
    {0x70, 6, "Error opening existing file '%s'  \nfor read and write access. %sContinue?"},
    {0x70, 7, "Error creating a file '%s' for read access.  \nAccess is denied.  \nContinue?"},
    {0x70, 8, "Error creating a file '%s' for write access.  \nInsufficient access rights to create files in a folder '%s'.  \nContinue?"},
    {0x70, 9, "Error creating a file '%s' for read and write access.  \nAccess is denied.  \nContinue?"},
    {0x70, 10, "Error creating a file '%s'  \nfor read access. %sContinue?"},
    {0x70, 11, "Error creating a file '%s'  \nfor write access. %sContinue?"},
    {0x70, 12, "Error creating a file '%s'  \nfor read and write access. %sContinue?"},
    {0x70, 13, "Error creating temporary file for a file '%s'  \nthat needs to be installed on reboot.  \n%sContinue?"},
    {0x70, 14, "Error writing a file '%s'.  \nIt is not enough disk space on the target drive. To continue, first free  \ndisk space on the target drive and then click OK. To exit the setup,  \nclick Cancel."},
    {0x70, 15, "Error writing a file '%s'.  \n%sContinue?"},
    {0x70, 16, "Error reading a file '%s'."},
    {0x70, 17, "Error moving a file '%s'."},
    {0x70, 18, "Error reading the attributes of a file '%s'."},
    {0x70, 19, "Error setting the attributes of a file '%s'."},
    {0x70, 20, "Error reading the size of a file '%s'."},
    {0x70, 21, "Error creating a directory '%s'. \n%sContinue?"},
    {0x70, 22, "Error creating a file mapping for a file '%s'."},
    {0x70, 23, "Error mapping a view of a file '%s'."},
    {0x70, 24, "Error creating a registry key '%s'.  \n%sContinue?"},
    {0x70, 25, "Error creating a registry value '%s' in the key '%s'.  \n%sContinue?"},
    {0x70, 26, "Insufficient privileges to change the registry.  \nContinue the installation?"},
    {0x70, 27, "Error creating shortcut '%s'.  \nContinue?"},
    {0x70, 28, ": the component could not be registered.  \nContinue the installation?"},
    {0x70, 29, "The computer could not be restarted. Please restart your computer manually."},
    {0x70, 30, "Error creating the association for '%s'. Continue?"},
    {0x70, 31, "The target drive is not exists."},
    {0x70, 32, "Insufficient access rights to create files in the specified folder. Please choose another folder."},
    {0x70, 33, "Insufficient access rights to create subfolders in a folder '%s'. Please choose another folder."},
    {0x70, 34, "Insufficient rights to access the target drive."},
    {0x70, 35, "Error creating a directory '%s'. \nInsufficient access rights to create subfolders in a folder '%s'. \nContinue?"},
    {0x70, 36, "Error creating a directory '%s'. \nAccess to folder '%s' is denied. \nContinue?"},
    {0x70, 37, "Error creating a directory '%s'. \nAccess to the target drive is denied. \nContinue?"},
    {0x70, 38, "Error creating a directory '%s'. \nInsufficient access rights to create folders on the target drive. \nContinue?"},
    {0x70, 39, "It is not enough free space on the target drive."},
    {0x70, 40, "Setup cannot create its temporary files in the folder '%s'.  \n%sNothing has been installed."},

    // Button captions.
    {0x80, 0, "< &Back"},
    {0x80, 1, "&Next >"},
    {0x80, 2, "Cancel"},
    {0x80, 3, "&Install"},
    {0x80, 4, "E&xit"},
    {0x80, 5, "&Yes"},
    {0x80, 6, "&No"},
    {0x80, 7, "&Browse..."},
    {0x80, 8, "Finish"},
    {0x80, 9, "&Extract"},
    {0x80, 10, "OK"},
};

} // namespace

// The count is computed from the array's size, here 123 entries, so adding or removing an entry
// needs no other change.
const TextTable kEnglishTexts = {kTexts, sizeof kTexts / sizeof kTexts[0]};

} // namespace marlinpack
