// Plan panel: locations (in progress)
