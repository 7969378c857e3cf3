#pragma once
#include <array>

#include "coefficients.h"

namespace velmora::deco {

// Helium is carried so the state has the shape callers expect, but the model breathes no
// helium, so it stays 0.
struct TissueState {
  std::array<double, kCompartments> nitrogen{};
  std::array<double, kCompartments> helium{};
};

struct Gas {
  double oxygen = kAirOxygen;  // fraction
  double nitrogen() const { return 1.0 - oxygen; }
};

struct GradientFactors {
  double low = 1.0;
  double high = 1.0;
};

// A state rested and a number of seconds to rest it before the dive.
struct PriorRest {
  TissueState state;
  double seconds = 0.0;
};

TissueState surfaceSaturated();
double inspiredNitrogen(double depthM, const Gas& gas);
double rateConstant(int compartment);  // per minute

// Haldane at constant depth; exact for any duration.
void constantDepth(TissueState& s, double depthM, double minutes, const Gas& gas);
// Schreiner for a linear depth change; exact for any duration.
void linearDepth(TissueState& s, double fromM, double toM, double minutes, const Gas& gas);

// Breathing air at the surface, applied as one exact step. Negative or non-finite lengths
// leave the state unchanged.
TissueState rest(const TissueState& s, double seconds);

// Highest tissue pressure compartment i tolerates at the ambient pressure, under gradient
// factor gf.
double allowedPressure(int compartment, double ambientBar, double gf);
// Shallowest ambient pressure the state tolerates under gf (bar).
double ceilingPressure(const TissueState& s, double gf);

}  // namespace velmora::deco
