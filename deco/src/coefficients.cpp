#include "coefficients.h"

namespace velmora::deco {

// Published values: Bühlmann, Tauchmedizin, 2002 (ZHL-16C, "a" as tabulated for
// dive computers rather than the more permissive ZHL-16A values derived from half-times).
const std::array<Compartment, kCompartments>& zhl16cNitrogen() {
  static const std::array<Compartment, kCompartments> table{{
      {5.0, 1.1696, 0.5578},
      {8.0, 1.0000, 0.6514},
      {12.5, 0.8618, 0.7222},
      {18.5, 0.7562, 0.7825},
      {27.0, 0.6200, 0.8126},
      {38.3, 0.5043, 0.8434},
      {54.3, 0.4410, 0.8693},
      {77.0, 0.4000, 0.8910},
      {109.0, 0.3750, 0.9092},
      {146.0, 0.3500, 0.9222},
      {187.0, 0.3295, 0.9319},
      {239.0, 0.3065, 0.9403},
      {305.0, 0.2835, 0.9477},
      {390.0, 0.2610, 0.9544},
      {498.0, 0.2480, 0.9602},
      {635.0, 0.2327, 0.9653},
  }};
  return table;
}

}  // namespace velmora::deco
