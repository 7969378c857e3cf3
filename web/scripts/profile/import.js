// The three ways parsed dives arrive: Settings import, the log page's
// import, and the end of a dive-computer sync.
