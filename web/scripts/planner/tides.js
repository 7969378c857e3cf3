// Plan panel: tides (in progress)
