// The composition root of the screens: the one place of the shell that
// knows every screen's class (JXScreens.cpp).
#pragma once

// Installs every screen's factory in the screen table
// (ui/kit/JXScreenTable.h); the launch calls it before the frame is made.
void JXRegisterScreens();
// Installs the main navigation's pieces that other areas draw
// (ui/kit/JXFramePieces.h); start-up calls it with the subsystems.
void JXRegisterFramePieces();
