// The remote device port: the camera's own register space, reached through the device handle.
#ifndef MORLO_GENTL_REMOTE_DEVICE_H
#define MORLO_GENTL_REMOTE_DEVICE_H

#include "GenTLPort.h"

class GenTLRemoteDevice : public GenTLPort {};

#endif  // MORLO_GENTL_REMOTE_DEVICE_H
