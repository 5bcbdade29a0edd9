home-button menu layout placeholder (homeBtn_ENG)
