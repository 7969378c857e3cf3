// The dive file's profile card: stat strip, depth/time chart with stops,
// markers and NDL colouring, drawn as SVG from the chart maths.
