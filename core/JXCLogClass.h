// JXCLog's class property "papertrailEnabled" as key-value coding sees it,
// and the remote log's part of the shell's account-state handler.
#pragma once

#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"

// The key of the remote-log switch on JXCLogClassObject().
inline constexpr std::string_view JXCLogPapertrailEnabledKey = "papertrailEnabled";

// The JXCLog class as an object: the "Networked Logging" switch binds to its
// key "papertrailEnabled" (reads JXCLog::papertrailEnabled(), writes
// JXCLog::setPapertrailEnabled(); a value that is no boolean is wrongType).
// Its observers hear of every switch on and off, the end of a period
// included, on the thread that switched. Never destroyed.
Ref<platform::Object> JXCLogClassObject();

// Any thread: signed out while the remote log is on switches it off;
// signing in never switches it on (core/JXCLogRemote.cpp).
void JXCLogAccountStateDidUpdate();
