#pragma once
#include <array>

namespace velmora::deco {

constexpr int kCompartments = 16;

struct Compartment {
  double halfTimeMin;
  double a;  // bar
  double b;
};

// Nitrogen coefficients of ZHL-16C (compartment 1 is the 5-minute "1b" variant).
const std::array<Compartment, kCompartments>& zhl16cNitrogen();

// Physical constants the model is calibrated against: salt water at sea level.
constexpr double kWaterDensity = 1030.0;      // kg/m³
constexpr double kGravity = 9.80665;          // m/s²
constexpr double kSurfacePressure = 1.01325;  // bar
constexpr double kWaterVapour = 0.0627;       // bar, alveolar
constexpr double kAirOxygen = 0.209;

// Bar of hydrostatic pressure per metre of salt water.
constexpr double kBarPerMetre = kWaterDensity * kGravity / 100000.0;

inline double ambientPressure(double depthM) { return kSurfacePressure + depthM * kBarPerMetre; }

}  // namespace velmora::deco
