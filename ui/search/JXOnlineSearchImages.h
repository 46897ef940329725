// The online search header's provider logo, drawn by us. Registered once;
// the header and start-up call it.
#pragma once

void registerLogo();
