// The module's entry point is in libtamo_transmissions, which this file links.
