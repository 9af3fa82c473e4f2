// A stand-in header at a path the vendor's library has.
