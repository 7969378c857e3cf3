// Plan panel: panel (in progress)
