// Plan panel: deco-host (in progress)
