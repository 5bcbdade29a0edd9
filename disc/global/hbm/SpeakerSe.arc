remote speaker sounds placeholder
