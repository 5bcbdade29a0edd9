home-button menu layout placeholder (homeBtn)
