// What the shell installs into the lower floors before anything runs: the
// element classes of every floor (the element factory of core/ knows only its
// own), the interfaces through which lower floors reach the shell, and the
// online services the model reaches (JXCOnlineService::installInModel) and
// the remote log's account (installRemoteLogServices). The
// program entry and the test main call it first; calling again changes
// nothing.
#pragma once

void registerSubsystems();

// Every image the screens ask for by name, the frame's and each screen's,
// registered at once, so that no screen asks before its maker is known.
// Called once at start-up (again is harmless).
void registerApplicationImages();
