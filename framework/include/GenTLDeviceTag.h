// Discovery records: how discovery and device creation identify an interface and a device. The
// camera layer makes one record per interface or camera that it finds; the System and Interface
// modules match records against the objects they keep and build new objects from them.
#ifndef MORLO_GENTL_DEVICE_TAG_H
#define MORLO_GENTL_DEVICE_TAG_H

#include <string>

#include "SmartPointers.h"

class InterfaceTag {
 public:
  virtual ~InterfaceTag() = default;
  // Identifies the interface; the interface ID is built from it.
  virtual std::string GetUniqueString() const = 0;
  virtual std::string GetInfoString() const = 0;
  virtual bool IsSameInterface(const SharedPointer<InterfaceTag>& other) const = 0;

 protected:
  InterfaceTag() = default;
  InterfaceTag(const InterfaceTag&) = default;
  InterfaceTag& operator=(const InterfaceTag&) = default;
};

class DeviceTag {
 public:
  virtual ~DeviceTag() = default;
  // Identifies the device; the device ID is built from it.
  virtual std::string GetUniqueString() const = 0;
  // True when `other` denotes the same device (a newer listing of it).
  virtual bool IsSameDevice(const SharedPointer<DeviceTag>& other) const = 0;
  virtual std::string GetVendor() const = 0;
  virtual std::string GetModel() const = 0;
  virtual std::string GetVersion() const = 0;
  virtual std::string GetSerialNumber() const = 0;
  virtual bool SupportsUserID() const = 0;
  virtual std::string GetUserID() const = 0;
  virtual std::string GetManufacturerInfo() const = 0;
  // Access status inputs of a closed device: misconfigured means not accessible at all, control
  // ready means it can be opened for control.
  virtual bool IsMisconfigured() const = 0;
  virtual bool IsControlReady() const = 0;
  virtual bool IsMonitorReady() const = 0;
  // Takes over what a newer record of the same device knows (its current handle).
  virtual void UpdateTag(const SharedPointer<DeviceTag>& other) = 0;

 protected:
  DeviceTag() = default;
  DeviceTag(const DeviceTag&) = default;
  DeviceTag& operator=(const DeviceTag&) = default;
};

#endif  // MORLO_GENTL_DEVICE_TAG_H
