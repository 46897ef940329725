// Registers the element classes of the sync engine with the element factory
// (core/JXCElementClasses.h), with the class choice of "TranscodeJob" and
// "CloudSyncFile". Called once at start-up; calling again changes nothing.
#pragma once

void registerSyncElementClasses();
