// Chart maths: colour parsing and blending, the NDL colour, the smoothed
// curve and the axis step. Pure functions with no page access, so other
// pages (and the unit tests) can load this file alone.
