print("half of broken runs")
raise ValueError("broken on import")
