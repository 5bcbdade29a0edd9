home-button menu sounds placeholder
