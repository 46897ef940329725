# Sourced by the tests that start zelk-mobile: the program's HTTP server,
# discovery responders and finders take free ports, and its searches, mDNS
# queries and online-service requests go to port 9 (discard) of 127.0.0.1,
# where nothing answers. So the test's program and a zelk-mobile running
# elsewhere on this machine (which keeps the well-known ports) never meet.
export ZELK_DEVICE_SERVER_PORT=0 ZELK_SERVER_ADVERTISER_PORT=0 ZELK_PLAYER_ADVERTISER_PORT=0
export ZELK_DISCOVERY_LISTEN_PORT=0
export ZELK_SERVER_DISCOVERY_PORT=9 ZELK_PLAYER_DISCOVERY_PORT=9 ZELK_CAST_DISCOVERY_PORT=9
export ZELK_ACCOUNT_SERVICE_PORT=9 ZELK_LOOKUP_NODE_PORT=9
