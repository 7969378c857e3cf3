// Reading a UDDF export into parsed dives: the one in-memory shape that
// both file imports and dive-computer downloads hand to the landing code.
