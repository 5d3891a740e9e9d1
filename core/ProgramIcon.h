// The program's own icon (a billboard), drawn rather than shipped as a picture so that
// it is sharp at every size: window frames, child windows, the About box.
#pragma once

#include <QIcon>

QIcon ProgramIcon();
