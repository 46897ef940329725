#include "servers/JXCServer.h"

JXCServer::~JXCServer() = default;
