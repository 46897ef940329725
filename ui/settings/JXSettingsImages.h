// The icons of the settings root's rows, drawn as simple shapes (an orange
// tile with a white sign) and registered under the names the rows ask for,
// both the plain and the system-7 name. Once; main thread.
#pragma once

void registerSettingsImages();
