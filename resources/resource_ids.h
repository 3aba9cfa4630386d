// Resource and control ids shared by the resource scripts and the program.
// Plain #defines only: the resource compiler reads this file too.
#ifndef MARLIN_RESOURCE_IDS_H
#define MARLIN_RESOURCE_IDS_H

// The maker's web address, shown in the wizard's footer and the uninstaller
// dialog and opened by the footer's link.
#define MARLIN_MAKER_URL "https://marlinsetup.example/"

// --- resources ---------------------------------------------------------------
#define IDI_MAIN 100            // icon group of the program (and the wizard frame)
#define IDR_UNINSTALL_ICON 101  // RCDATA: icon file whose images the uninstaller copy carries

// Page templates of the large set. Page i uses IDD_FIRST_PAGE + i plus the set
// offset; pages 4, 5 and 7 have no template.
#define IDD_FIRST_PAGE 129
#define IDD_LANGUAGE 129
#define IDD_WELCOME 130
#define IDD_LICENSE 131
#define IDD_README 132
#define IDD_DESTINATION 135
#define IDD_START_MENU 137
#define IDD_READY 138
#define IDD_INSTALLING 139
#define IDD_FINISH 140
#define IDD_UNINSTALL 141       // the uninstaller's top-level dialog (page 12)
#define IDD_FRAME 142           // the wizard frame

// The compact set: every template COMPACT_SET_OFFSET above its large twin.
#define COMPACT_SET_OFFSET 20
#define IDD_LANGUAGE_COMPACT 149
#define IDD_WELCOME_COMPACT 150
#define IDD_LICENSE_COMPACT 151
#define IDD_README_COMPACT 152
#define IDD_DESTINATION_COMPACT 155
#define IDD_START_MENU_COMPACT 157
#define IDD_READY_COMPACT 158
#define IDD_INSTALLING_COMPACT 159
#define IDD_FINISH_COMPACT 160
#define IDD_UNINSTALL_COMPACT 161
#define IDD_FRAME_COMPACT 162

#define IDD_YES_TO_ALL 200      // question with Yes, Yes to all and No

// --- controls shared by the pages ---------------------------------------------
// Item i of a page's texts goes to control IDC_PAGE_TEXT_BASE + i (item 0 is
// the caption).
#define IDC_PAGE_TEXT_BASE 1000
#define IDC_TITLE 1001
#define IDC_TEXT2 1002
#define IDC_TEXT3 1003
#define IDC_TEXT4 1004
#define IDC_TEXT5 1005
#define IDC_TEXT6 1006
#define IDC_TEXT7 1007
#define IDC_TEXT8 1008
#define IDC_TEXT9 1009
#define IDC_BACK 1010
#define IDC_NEXT 1011
#define IDC_CANCEL 1012         // Cancel, or Finish on the last page
#define IDC_BROWSE 1013
#define IDC_RICHEDIT 1017
#define IDC_EDIT 1018
#define IDC_LIST 1019
#define IDC_COMBO 1021
#define IDC_PROGRESS 1023
#define IDC_TREE 1026
#define IDC_HEADER_LINE 1027
#define IDC_UNADDRESSED -1      // a control the program never addresses

// --- the same ids under the role they play on one page -------------------------
// Destination folder page.
#define IDC_DESTINATION_GROUP 1003
#define IDC_REQUIRED_LABEL 1005
#define IDC_AVAILABLE_LABEL 1006 // its text holds %DISK%
#define IDC_REQUIRED_SPACE 1007
#define IDC_AVAILABLE_SPACE 1008
// Start Menu page: the group name is IDC_EDIT and the existing folders
// IDC_LIST in the large set; the compact set has IDC_COMBO for both.
#define IDC_CREATE_GROUP 1003
#define IDC_DESKTOP_SHORTCUTS 1004
#define IDC_QUICK_LAUNCH 1005
// Installing page.
#define IDC_STEP_TEXT 1004
#define IDC_ITEM_TEXT 1005
// Finish page.
#define IDC_LAUNCH_PROGRAM 1004
#define IDC_OPEN_README 1005
#define IDC_RESTART_NOW 1006
#define IDC_ERROR_WARNING 1007
#define IDC_RESTART_TEXT 1008
// Uninstaller dialog.
#define IDC_UNINSTALL_STATUS 1003
#define IDC_UNINSTALL_ITEM 1004
#define IDC_LEFTOVER_TEXT 1007  // compact set only; the large set uses 1003
#define IDC_SELECT_ALL 1010
#define IDC_DELETE 1011
#define IDC_PRODUCT_LABEL 1005
#define IDC_MAKER_ADDRESS 1006
// Wizard frame.
#define IDC_FRAME_PRODUCT 1001
#define IDC_FRAME_ADDRESS 1002
#define IDC_FRAME_LINE 1003
// Question dialog (its Yes and No are IDOK and IDCANCEL).
#define IDC_QUESTION_TEXT 1001
#define IDC_QUESTION_ICON 1002
#define IDC_YES_TO_ALL 1011

#endif
