# The window's fixed table and the game-server catalogue.
add_library(zqm_agent_catalogue STATIC
  ${CMAKE_CURRENT_LIST_DIR}/GameServerCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceWindowRow.cpp
)
