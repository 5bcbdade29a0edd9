home-button menu layout placeholder (homeBtn_FRA)
