// What the update chip says about a download in progress.

/** Whole percent, or an ellipsis while the size is unknown. */
export const progressText = (progress: number | null): string =>
  progress === null ? '…' : `${Math.round(progress * 100)}%`;
