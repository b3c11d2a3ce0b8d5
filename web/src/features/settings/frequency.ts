import type { MonitorInfo } from "../../bridge";
import { t } from "../../dictionary/dictionary";

// The two values with a meaning of their own: let the game pick, or pass no rate at all.
export const FREQ_AUTO = 0;
export const FREQ_OFF = 1;

export interface FrequencyOption {
  value: number;
  label: string;
}

/**
 * The refresh rates to offer: automatic first, then the monitor's rates and the saved one,
 * highest first and each once, and last the choice to pass none.
 */
export function frequencyOptions(monitor: MonitorInfo | null, saved: number): FrequencyOption[] {
  const rates = new Set<number>();
  // Anything but a whole rate above 1 would stand for one of the two special values.
  const listed = Array.isArray(monitor?.rates) ? monitor.rates : [];
  for (const rate of [...listed, saved])
    if (Number.isSafeInteger(rate) && rate > FREQ_OFF) rates.add(rate);
  return [
    { value: FREQ_AUTO, label: t.settings.freqAuto(monitor?.freq) },
    ...[...rates].sort((a, b) => b - a).map((rate) => ({ value: rate, label: t.settings.freqHz(rate) })),
    { value: FREQ_OFF, label: t.settings.freqOff },
  ];
}
