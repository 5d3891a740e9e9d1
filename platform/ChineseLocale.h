// The program speaks Chinese whatever the machine's locale: numbers and dates in
// the zh_CN form and the toolkit's own texts (standard buttons, file, print and
// input dialogs) from Qt's Chinese translations.
#pragma once

// Call once after the QApplication exists. False when the translations were not
// found (the program still runs, with the toolkit's English texts).
bool InstallChineseLocale();
