# The window's fixed table and the game-server catalogue.
add_library(zqm_agent_catalogue STATIC
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/ServiceWindowRow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/GameServerCatalogue.cpp)
