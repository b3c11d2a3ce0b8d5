/** The game's start options of a new installation, the back end's default of `launch_custom`. */
export const DEFAULT_LAUNCH_CUSTOM = "-noforcemparms -noforcemaccel -nojoy";
