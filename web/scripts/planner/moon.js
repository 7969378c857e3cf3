// Plan panel: moon (in progress)
