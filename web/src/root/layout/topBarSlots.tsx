/**
 * Pieces of the navigation bar that belong to other parts of the interface: the audio upload button
 * (home page) and the recording controls. Each draws nothing until its part provides it.
 */
export function TopBarUploadButton() {
  return null;
}

export function TopBarRecordingControls() {
  return null;
}
