// Which parts of a calibration record an update carries.
#ifndef MOTION_CALIBRATION_CALIBRATION_TYPE_FLAGS_H_
#define MOTION_CALIBRATION_CALIBRATION_TYPE_FLAGS_H_

#include <cstdint>

namespace motion {
namespace calibration {

using CalibrationTypeFlags = uint32_t;

inline constexpr CalibrationTypeFlags kCalibrationTypeBias = 1;
inline constexpr CalibrationTypeFlags kCalibrationTypeScaleFactors = 2;  // diagonal of M
inline constexpr CalibrationTypeFlags kCalibrationTypeRotation = 4;
inline constexpr CalibrationTypeFlags kCalibrationTypeCrossAxis = 8;     // off-diagonal of M
inline constexpr CalibrationTypeFlags kCalibrationTypeAll = 255;

}  // namespace calibration
}  // namespace motion

#endif  // MOTION_CALIBRATION_CALIBRATION_TYPE_FLAGS_H_
