// The servers floor's answers to the remote log of core/JXCLog.h: the
// account service's user name and sign-in, and the current server of the
// settings store. registerSubsystems() installs them.
#pragma once

void installRemoteLogServices();
