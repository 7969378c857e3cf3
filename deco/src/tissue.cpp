#include "tissue.h"

#include <algorithm>
#include <cmath>

namespace velmora::deco {

TissueState surfaceSaturated() {
  TissueState s;
  s.nitrogen.fill(inspiredNitrogen(0.0, Gas{}));
  return s;
}

double inspiredNitrogen(double depthM, const Gas& gas) {
  return (ambientPressure(depthM) - kWaterVapour) * gas.nitrogen();
}

double rateConstant(int compartment) {
  return std::log(2.0) / zhl16cNitrogen()[static_cast<size_t>(compartment)].halfTimeMin;
}

void constantDepth(TissueState& s, double depthM, double minutes, const Gas& gas) {
  const double pi = inspiredNitrogen(depthM, gas);
  for (int i = 0; i < kCompartments; ++i) {
    double& p = s.nitrogen[static_cast<size_t>(i)];
    p = pi + (p - pi) * std::exp(-rateConstant(i) * minutes);
  }
}

void linearDepth(TissueState& s, double fromM, double toM, double minutes, const Gas& gas) {
  if (minutes <= 0.0) return;
  const double pi0 = inspiredNitrogen(fromM, gas);
  const double rate = (toM - fromM) * kBarPerMetre * gas.nitrogen() / minutes;  // bar/min
  for (int i = 0; i < kCompartments; ++i) {
    const double k = rateConstant(i);
    double& p = s.nitrogen[static_cast<size_t>(i)];
    p = pi0 + rate * (minutes - 1.0 / k) - (pi0 - p - rate / k) * std::exp(-k * minutes);
  }
}

TissueState rest(const TissueState& s, double seconds) {
  TissueState out = s;
  if (std::isfinite(seconds) && seconds > 0.0) constantDepth(out, 0.0, seconds / 60.0, Gas{});
  return out;
}

double allowedPressure(int compartment, double ambientBar, double gf) {
  const Compartment& c = zhl16cNitrogen()[static_cast<size_t>(compartment)];
  const double mValue = c.a + ambientBar / c.b;
  return ambientBar + gf * (mValue - ambientBar);
}

double ceilingPressure(const TissueState& s, double gf) {
  double worst = 0.0;
  for (int i = 0; i < kCompartments; ++i) {
    const Compartment& c = zhl16cNitrogen()[static_cast<size_t>(i)];
    const double p = s.nitrogen[static_cast<size_t>(i)] + s.helium[static_cast<size_t>(i)];
    // allowedPressure solved for the ambient pressure.
    worst = std::max(worst, (p - c.a * gf) / (gf / c.b + 1.0 - gf));
  }
  return worst;
}

}  // namespace velmora::deco
