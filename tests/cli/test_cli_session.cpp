// placeholder until the simulated chip exists
