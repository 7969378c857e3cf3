// Plan panel: calendar (in progress)
