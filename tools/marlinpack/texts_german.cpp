// The German texts of every table, index for index like the English ones.
#include "default_texts.h"

namespace marlinpack {

namespace {

// Each key here has its English counterpart, with the same number of %s slots and the same named
// placeholders, so a value inserted into a text lands in the same place whichever table is chosen.
// Letters such as ä and ü are written directly in the literals, so their bytes follow the encoding
// the source file is compiled with. Access keys are picked from the German words, for example
// Programm&gruppe and &Zurück.
const DefaultText kTexts[] = {
    // Page 0: language.
    {0, 0, "%PRODUCTTITLE% Setup"},
    {0, 1, "Sprache auswählen"},
    {0, 2, "Bitte wählen Sie die Sprache des Setups aus der folgenden Liste."},
    {0, 3, "Sprache:"},

    // Page 1: welcome.
    {1, 0, "%PRODUCTTITLE% Setup"},
    {1, 1, "Willkommen beim Setup von %PRODUCTTITLE%"},
    {1, 2, "Dieses Programm installiert %PRODUCTTITLE% auf Ihrem Computer."},
    {1, 3, "Es wird dringend empfohlen, alle Windows-Programme zu beenden, bevor Sie dieses Setup ausführen."},
    {1, 6, "Klicken Sie auf Weiter, um fortzufahren, oder auf Abbrechen, um das Setup zu beenden."},
    {1, 7, "Willkommen beim Setup von %PRODUCTTITLE%"},

    // Page 2: licence.
    {2, 0, "%PRODUCTTITLE% Setup"},
    {2, 1, "Lizenzvereinbarung"},
    {2, 2, "Bitte lesen Sie die folgende Lizenzvereinbarung sorgfältig durch."},
    {2, 3, "Akzeptieren Sie alle Bedingungen der obigen Lizenzvereinbarung?"},

    // Page 3: readme.
    {3, 0, "%PRODUCTTITLE% Setup"},
    {3, 1, "Informationen"},
    {3, 2, "Bitte lesen Sie die folgenden Informationen zu %PRODUCTTITLE%."},

    // Page 6: destination folder.
    {6, 0, "%PRODUCTTITLE% Setup"},
    {6, 1, "Zielordner wählen"},
    {6, 2, "Das Setup installiert %PRODUCTTITLE% in den folgenden Ordner. Um in einen anderen Ordner zu installieren, klicken Sie auf Durchsuchen und wählen Sie einen anderen Ordner."},
    {6, 3, "Zielordner"},
    {6, 4, "Wählen Sie den Ordner, in den %PRODUCTTITLE% installiert werden soll:"},
    {6, 5, "Benötigter Speicherplatz:"},
    {6, 6, "Freier Speicherplatz auf Laufwerk %DISK%:"},

    // Page 8: Start Menu folder and shortcuts.
    {8, 0, "%PRODUCTTITLE% Setup"},
    {8, 1, "Startmenü-Ordner wählen"},
    {8, 2, "Das Setup legt die &Verknüpfungen des Programms im folgenden Startmenü-Ordner an:"},
    {8, 3, "Programm&gruppe anlegen"},
    {8, 4, "Verknüpfungen auf dem &Desktop anlegen"},
    {8, 5, "Verknüpfungen in der &Schnellstartleiste anlegen"},

    // Page 9: ready.
    {9, 0, "%PRODUCTTITLE% Setup"},
    {9, 1, "Bereit zur Installation"},
    {9, 2, "Das Setup ist nun bereit, %PRODUCTTITLE% auf Ihrem Computer zu installieren."},
    {9, 3, "Klicken Sie auf Installieren, um mit der Installation zu beginnen, oder auf Zurück, um Ihre Einstellungen zu prüfen oder zu ändern."},

    // Page 10: installing, with the captions of the install steps (4..14).
    {10, 0, "%PRODUCTTITLE% Setup"},
    {10, 1, "Installation"},
    {10, 2, "Bitte warten Sie, während das Setup %PRODUCTTITLE% auf Ihrem Computer installiert."},
    {10, 3, "Wenn Sie die Installation abbrechen möchten, klicken Sie auf Abbrechen."},
    {10, 4, "Dateien werden entpackt..."},
    {10, 5, "Startmenü-Verknüpfungen werden angelegt..."},
    {10, 6, "Registrierungseinträge werden angelegt..."},
    {10, 7, "INI-Dateien werden geändert..."},
    {10, 8, "Dateizuordnungen werden angelegt..."},
    {10, 9, "Zähler gemeinsam genutzter Dateien werden aktualisiert..."},
    {10, 10, "Komponenten werden registriert..."},
    {10, 11, "Typbibliotheken werden registriert..."},
    {10, 12, "Komponentenfunktionen werden aufgerufen..."},
    {10, 13, "Setup wird abgeschlossen..."},
    {10, 14, "Temporäre Dateien werden gelöscht..."},

    // Page 11: finish.
    {11, 0, "%PRODUCTTITLE% Setup"},
    {11, 1, "Setup von %PRODUCTTITLE% abgeschlossen"},
    {11, 2, "Das Setup hat %PRODUCTTITLE% auf Ihrem Computer installiert."},
    {11, 3, "Klicken Sie auf Fertig stellen, um das Setup zu beenden."},
    {11, 4, "%PRODUCTTITLE% &starten"},
    {11, 5, "Info-Datei &anzeigen"},
    {11, 6, "Computer jetzt &neu starten"},
    {11, 7, "Die Installation wurde mit Fehlern abgeschlossen. Teile von %PRODUCTTITLE% wurden möglicherweise nicht installiert."},
    {11, 8, "Das Setup startet den Computer neu, wenn Sie auf Fertig stellen klicken. Bitte speichern Sie zuvor Ihre Arbeit in anderen Programmen."},
    {11, 9, "Einige Dateien sind in Gebrauch und werden beim Neustart des Computers ersetzt."},
    {11, 10, "Der Computer muss neu gestartet werden, um die Systemkonfiguration zu aktualisieren."},

    // Messages: questions and notices.
    {0x60, 0, "Das Setup ist nicht abgeschlossen. Wenn Sie es jetzt beenden, wird die Anwendung nicht installiert.\n\nMöchten Sie das Setup wirklich beenden?"},
    {0x60, 1, "Der Computer muss neu gestartet werden, um die Systemkonfiguration zu aktualisieren.\n\nMöchten Sie den Computer jetzt neu starten?"},
    {0x60, 2, "Der Installationspfad ist ungültig! Er muss ein vollständiger Pfad mit Laufwerksbuchstaben und Stammordner sein, zum Beispiel C:\\Programme\\Produkt."},
    {0x60, 3, "Der Zielordner ist ungültig! Er muss ein vollständiger Pfad mit Laufwerksbuchstaben und Stammordner sein."},
    {0x60, 4, "Möchten Sie das Entpacken wirklich abbrechen?"},
    {0x60, 5, "Einige Dateien sind in Gebrauch und werden beim Neustart des Computers ersetzt.\n\nMöchten Sie den Computer jetzt neu starten?"},
    {0x60, 6, "Das Setup muss die Datei '%s' aktualisieren,  \nsie wird jedoch gerade von einer anderen Anwendung verwendet. Möchten Sie erneut versuchen, sie zu ersetzen,  \nbevor sie erst nach einem Neustart ersetzt werden kann?"},
    {0x60, 7, "Die Datei '%s'  \nwird von einer anderen Anwendung verwendet und kann nicht ersetzt werden."},
    {0x60, 8, "Das Setup ist nicht abgeschlossen. Wenn Sie es jetzt beenden, wird die Anwendung möglicherweise nicht richtig installiert.\n\nMöchten Sie das Setup wirklich beenden?"},
    {0x60, 9, "Die Installation wurde mit Fehlern abgeschlossen. Teile der Anwendung wurden möglicherweise nicht installiert."},
    {0x60, 10, "Bitte starten Sie den Computer neu, bevor Sie %s verwenden."},

    // Errors.
    {0x70, 0, "Fehler beim Anlegen eines Dialogfensters. Das Setup kann nicht fortgesetzt werden."},
    {0x70, 1, "Keine Berechtigung, die vorhandene Datei '%s'  \nzum Lesen zu öffnen. Fortfahren?"},
    {0x70, 2, "Keine Berechtigung, die vorhandene Datei '%s'  \nzum Schreiben zu öffnen. Fortfahren?"},
    {0x70, 3, "Keine Berechtigung, die vorhandene Datei '%s'  \nzum Lesen und Schreiben zu öffnen. Fortfahren?"},
    {0x70, 4, "Fehler beim Öffnen der vorhandenen Datei '%s'  \nzum Lesen. %sFortfahren?"},
    {0x70, 5, "Fehler beim Öffnen der vorhandenen Datei '%s'  \nzum Schreiben. %sFortfahren?"},
    {0x70, 6, "Fehler beim Öffnen der vorhandenen Datei '%s'  \nzum Lesen und Schreiben. %sFortfahren?"},
    {0x70, 7, "Fehler beim Anlegen der Datei '%s' zum Lesen.  \nZugriff verweigert.  \nFortfahren?"},
    {0x70, 8, "Fehler beim Anlegen der Datei '%s' zum Schreiben.  \nKeine Berechtigung, Dateien im Ordner '%s' anzulegen.  \nFortfahren?"},
    {0x70, 9, "Fehler beim Anlegen der Datei '%s' zum Lesen und Schreiben.  \nZugriff verweigert.  \nFortfahren?"},
    {0x70, 10, "Fehler beim Anlegen der Datei '%s'  \nzum Lesen. %sFortfahren?"},
    {0x70, 11, "Fehler beim Anlegen der Datei '%s'  \nzum Schreiben. %sFortfahren?"},
    {0x70, 12, "Fehler beim Anlegen der Datei '%s'  \nzum Lesen und Schreiben. %sFortfahren?"},
    {0x70, 13, "Fehler beim Anlegen einer temporären Datei für die Datei '%s',  \ndie beim Neustart installiert werden muss.  \n%sFortfahren?"},
    {0x70, 14, "Fehler beim Schreiben der Datei '%s'.  \nAuf dem Ziellaufwerk ist nicht genügend Speicherplatz frei. Um fortzufahren, schaffen Sie  \nPlatz auf dem Ziellaufwerk und klicken Sie dann auf OK. Um das Setup zu beenden,  \nklicken Sie auf Abbrechen."},
    {0x70, 15, "Fehler beim Schreiben der Datei '%s'.  \n%sFortfahren?"},
    {0x70, 16, "Fehler beim Lesen der Datei '%s'."},
    {0x70, 17, "Fehler beim Verschieben der Datei '%s'."},
    {0x70, 18, "Fehler beim Lesen der Attribute der Datei '%s'."},
    {0x70, 19, "Fehler beim Setzen der Attribute der Datei '%s'."},
    {0x70, 20, "Fehler beim Lesen der Größe der Datei '%s'."},
    {0x70, 21, "Fehler beim Anlegen des Ordners '%s'. \n%sFortfahren?"},
    {0x70, 22, "Fehler beim Anlegen einer Dateizuordnung im Speicher für die Datei '%s'."},
    {0x70, 23, "Fehler beim Einblenden der Datei '%s' in den Speicher."},
    {0x70, 24, "Fehler beim Anlegen des Registrierungsschlüssels '%s'.  \n%sFortfahren?"},
    {0x70, 25, "Fehler beim Anlegen des Registrierungswerts '%s' im Schlüssel '%s'.  \n%sFortfahren?"},
    {0x70, 26, "Keine ausreichenden Rechte, um die Registrierung zu ändern.  \nMit der Installation fortfahren?"},
    {0x70, 27, "Fehler beim Anlegen der Verknüpfung '%s'.  \nFortfahren?"},
    {0x70, 28, ": die Komponente konnte nicht registriert werden.  \nMit der Installation fortfahren?"},
    {0x70, 29, "Der Computer konnte nicht neu gestartet werden. Bitte starten Sie den Computer selbst neu."},
    {0x70, 30, "Fehler beim Anlegen der Dateizuordnung für '%s'. Fortfahren?"},
    {0x70, 31, "Das Ziellaufwerk existiert nicht."},
    {0x70, 32, "Keine Berechtigung, Dateien im angegebenen Ordner anzulegen. Bitte wählen Sie einen anderen Ordner."},
    {0x70, 33, "Keine Berechtigung, Unterordner im Ordner '%s' anzulegen. Bitte wählen Sie einen anderen Ordner."},
    {0x70, 34, "Keine Berechtigung für den Zugriff auf das Ziellaufwerk."},
    {0x70, 35, "Fehler beim Anlegen des Ordners '%s'. \nKeine Berechtigung, Unterordner im Ordner '%s' anzulegen. \nFortfahren?"},
    {0x70, 36, "Fehler beim Anlegen des Ordners '%s'. \nZugriff auf den Ordner '%s' verweigert. \nFortfahren?"},
    {0x70, 37, "Fehler beim Anlegen des Ordners '%s'. \nZugriff auf das Ziellaufwerk verweigert. \nFortfahren?"},
    {0x70, 38, "Fehler beim Anlegen des Ordners '%s'. \nKeine Berechtigung, Ordner auf dem Ziellaufwerk anzulegen. \nFortfahren?"},
    {0x70, 39, "Auf dem Ziellaufwerk ist nicht genügend Speicherplatz frei."},
    {0x70, 40, "Setup kann seine temporären Dateien im Ordner '%s' nicht anlegen.  \n%sEs wurde nichts installiert."},

    // Button captions.
    {0x80, 0, "< &Zurück"},
    {0x80, 1, "&Weiter >"},
    {0x80, 2, "Abbrechen"},
    {0x80, 3, "&Installieren"},
    {0x80, 4, "&Beenden"},
    {0x80, 5, "&Ja"},
    {0x80, 6, "&Nein"},
    {0x80, 7, "&Durchsuchen..."},
    {0x80, 8, "Fertig stellen"},
    {0x80, 9, "&Entpacken"},
    {0x80, 10, "OK"},
};

} // namespace

// As in the English table, the count comes from sizeof and is 123, the same set of keys.
const TextTable kGermanTexts = {kTexts, sizeof kTexts / sizeof kTexts[0]};

} // namespace marlinpack
