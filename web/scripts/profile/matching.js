// Matching a parsed dive to the logged dives by its physical signature
// (depth and bottom time); the date only corroborates. Pure: no page access.
