# Sourced by the screenshot scripts: `make_game_folder DIR` makes DIR a game
# folder as most players have it, for the pictures: both games' programs
# (empty files), and Yuri's Revenge's uimd.ini as the game and the
# community's tools leave it, one of its buttons an engine extension's.
make_game_folder() {
  mkdir -p "$1"
  : >"$1/RA2.EXE"
  : >"$1/GAMEMD.EXE"
  printf '%s\r\n' '; Yuri'"'"'s Revenge interface settings' '[VersionInfo]' 'Version=1.001' '' \
    '[AdvancedCommandBar]' 'ButtonList=Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode,SWSidebar' '' \
    '[MultiplayerAdvancedCommandBar]' 'ButtonList=Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode,Beacon' '' \
    '[Colors]' 'SidebarText=255,255,0' >"$1/uimd.ini"
}
