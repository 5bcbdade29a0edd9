home-button icon placeholder
