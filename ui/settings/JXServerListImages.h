// The server list's mark of the current server, "Bullet.png", drawn by us.
// Registered once; the list and start-up call it.
#pragma once

void registerBullet();
