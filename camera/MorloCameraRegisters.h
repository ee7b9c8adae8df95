// The register space of a Morlo camera, as the camera description (camera/xml/MorloGenICam.xml)
// names it: every register node of the description with its address, length and access, in one
// table ordered by address. The register space of the device state, the capture-settings codec,
// the tests, the fuzz target and the benchmarks take their addresses from here, and a test checks
// the table against the register nodes of the description as a consumer reads them, so that a
// register is added or moved in two places only: the description and this table.
//
// The table is plain constant data (no library to link): programs that drive the camera only
// through the .cti may include it as well.
#ifndef MORLO_GENTL_MORLO_CAMERA_REGISTERS_H
#define MORLO_GENTL_MORLO_CAMERA_REGISTERS_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>
#include <type_traits>

namespace MorloGenTL {

enum class RegisterAccess : uint8_t { RO, WO, RW };

struct CameraRegister {
  const char* name;  // the register node of the camera description
  uint64_t address;
  uint32_t length;  // bytes
  RegisterAccess access;

  constexpr bool readable() const { return access != RegisterAccess::WO; }
  constexpr bool writable() const { return access != RegisterAccess::RO; }
};

inline constexpr CameraRegister kCameraRegisters[] = {
    {"Aperture_Val", 0x11000000, 8, RegisterAccess::RW},
    {"Brightness_Val", 0x11000008, 8, RegisterAccess::RW},
    {"ExposureTime_Val", 0x11000010, 8, RegisterAccess::RW},
    {"Gain_Val", 0x11000018, 8, RegisterAccess::RW},
    {"DiagnosticsEnabled_Val", 0x11000020, 1, RegisterAccess::RW},
    {"ExperimentalEngine_Val", 0x11000021, 8, RegisterAccess::RW},
    {"ProcessingColorBalanceBlue_Val", 0x11000029, 8, RegisterAccess::RW},
    {"ProcessingColorBalanceGreen_Val", 0x11000031, 8, RegisterAccess::RW},
    {"ProcessingColorBalanceRed_Val", 0x11000039, 8, RegisterAccess::RW},
    {"ProcessingColorExperimentalMode_Val", 0x11000041, 8, RegisterAccess::RW},
    {"ProcessingColorGamma_Val", 0x11000049, 8, RegisterAccess::RW},
    {"ProcessingFiltersClusterRemovalEnabled_Val", 0x11000051, 1, RegisterAccess::RW},
    {"ProcessingFiltersClusterRemovalMaxNeighborDistance_Val", 0x11000052, 8, RegisterAccess::RW},
    {"ProcessingFiltersClusterRemovalMinArea_Val", 0x1100005A, 8, RegisterAccess::RW},
    {"ProcessingFiltersExperimentalContrastDistortionCorrectionEnabled_Val", 0x11000062, 1,
     RegisterAccess::RW},
    {"ProcessingFiltersExperimentalContrastDistortionCorrectionStrength_Val", 0x11000063, 8,
     RegisterAccess::RW},
    {"ProcessingFiltersExperimentalContrastDistortionRemovalEnabled_Val", 0x1100006B, 1,
     RegisterAccess::RW},
    {"ProcessingFiltersExperimentalContrastDistortionRemovalThreshold_Val", 0x1100006C, 8,
     RegisterAccess::RW},
    {"ProcessingFiltersExperimentalHoleFillingEnabled_Val", 0x11000074, 1, RegisterAccess::RW},
    {"ProcessingFiltersExperimentalHoleFillingHoleSize_Val", 0x11000075, 8, RegisterAccess::RW},
    {"ProcessingFiltersExperimentalHoleFillingStrictness_Val", 0x1100007D, 4, RegisterAccess::RW},
    {"ProcessingFiltersNoiseRemovalEnabled_Val", 0x11000081, 1, RegisterAccess::RW},
    {"ProcessingFiltersNoiseRemovalThreshold_Val", 0x11000082, 8, RegisterAccess::RW},
    {"ProcessingFiltersOutlierRemovalEnabled_Val", 0x1100008A, 1, RegisterAccess::RW},
    {"ProcessingFiltersOutlierRemovalThreshold_Val", 0x1100008B, 8, RegisterAccess::RW},
    {"ProcessingFiltersReflectionRemovalEnabled_Val", 0x11000093, 1, RegisterAccess::RW},
    {"ProcessingFiltersReflectionRemovalExperimentalMode_Val", 0x11000094, 8, RegisterAccess::RW},
    {"ProcessingFiltersSmoothingGaussianEnabled_Val", 0x1100009C, 1, RegisterAccess::RW},
    {"ProcessingFiltersSmoothingGaussianSigma_Val", 0x1100009D, 8, RegisterAccess::RW},
    {"RegionOfInterestBoxEnabled_Val", 0x110000A5, 1, RegisterAccess::RW},
    {"RegionOfInterestBoxExtentsMin_Val", 0x110000A6, 8, RegisterAccess::RW},
    {"RegionOfInterestBoxExtentsMax_Val", 0x110000AE, 8, RegisterAccess::RW},
    {"RegionOfInterestBoxPointAX_Val", 0x110000B6, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointAY_Val", 0x110000BA, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointAZ_Val", 0x110000BE, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointBX_Val", 0x110000C2, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointBY_Val", 0x110000C6, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointBZ_Val", 0x110000CA, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointOX_Val", 0x110000CE, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointOY_Val", 0x110000D2, 4, RegisterAccess::RW},
    {"RegionOfInterestBoxPointOZ_Val", 0x110000D6, 4, RegisterAccess::RW},
    {"RegionOfInterestDepthEnabled_Val", 0x110000DA, 1, RegisterAccess::RW},
    {"RegionOfInterestDepthRangeMin_Val", 0x110000DB, 8, RegisterAccess::RW},
    {"RegionOfInterestDepthRangeMax_Val", 0x110000E3, 8, RegisterAccess::RW},
    {"AddAcquisition_Val", 0x110000EB, 1, RegisterAccess::WO},
    {"ResetAcquisitions_Val", 0x110000EC, 1, RegisterAccess::WO},
    {"AcquisitionMode_Val", 0x110000ED, 2, RegisterAccess::RW},
    {"AcquisitionStart_Val", 0x110000EF, 4, RegisterAccess::WO},
    {"AcquisitionStop_Val", 0x110000F3, 4, RegisterAccess::WO},
    {"DeviceSerialNumber_Val", 0x110000F7, 256, RegisterAccess::RO},
    {"DeviceVendorName_Val", 0x110001F7, 256, RegisterAccess::RO},
    {"DeviceModelName_Val", 0x110002F7, 256, RegisterAccess::RO},
    {"WidthMax_Val", 0x110003F7, 4, RegisterAccess::RO},
    {"HeightMax_Val", 0x110003FB, 4, RegisterAccess::RO},
    {"Width_Val", 0x110003FF, 4, RegisterAccess::RO},
    {"Height_Val", 0x11000403, 4, RegisterAccess::RO},
    {"PixelSize_Val", 0x11000407, 4, RegisterAccess::RO},
    {"UserSetSelector_Val", 0x1100040B, 4, RegisterAccess::RW},
    {"UserSetLoad_Val", 0x1100040F, 4, RegisterAccess::WO},
    {"PayloadSize_Val", 0x11000413, 4, RegisterAccess::RO},
    {"ComponentSelector_Val", 0x11000417, 4, RegisterAccess::RW},
    {"ComponentEnable_Val", 0x1100041B, 1, RegisterAccess::RW},
    {"ComponentIDValue_Val", 0x1100041C, 4, RegisterAccess::RO},
    {"PixelFormat_Val", 0x11000420, 4, RegisterAccess::RO},
    {"Scan3dCoordinateSelector_Val", 0x11000424, 4, RegisterAccess::RW},
    {"Scan3dAxisMin_Val", 0x11000428, 8, RegisterAccess::RO},
    {"Scan3dAxisMax_Val", 0x11000430, 8, RegisterAccess::RO},
    {"AcquisitionFrameCount_Val", 0x11000438, 4, RegisterAccess::RW},
    {"TriggerSelector_Val", 0x1100043C, 4, RegisterAccess::RW},
    {"TriggerMode_Val", 0x11000440, 4, RegisterAccess::RW},
    {"TriggerSource_Val", 0x11000444, 4, RegisterAccess::RW},
    {"TriggerSoftware_Val", 0x11000448, 4, RegisterAccess::WO},
    {"UserSetSave_Val", 0x1100044C, 4, RegisterAccess::WO},
    {"UserSetDefault_Val", 0x11000450, 4, RegisterAccess::RW},
};

inline constexpr CameraRegister kNoCameraRegister{"", 0, 0, RegisterAccess::RO};

// The register the description calls `name`. In a constant expression an unknown name does not
// compile; at run time it is kNoCameraRegister, an empty register at address 0.
constexpr const CameraRegister& CameraRegisterNamed(std::string_view name) {
  for (const CameraRegister& reg : kCameraRegisters) {
    if (name == reg.name) return reg;
  }
  if (std::is_constant_evaluated()) throw "no camera register of that name";
  return kNoCameraRegister;
}

// The address of the register the description calls `name`, checked when compiled.
consteval uint64_t CameraRegisterAddress(std::string_view name) {
  return CameraRegisterNamed(name).address;
}

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_CAMERA_REGISTERS_H
