// Target parameter readers: built with the camera model.
