import { useRef, useState } from "react";
import { checkServices, type AppInfo, type ServiceState, type ServicesCheck } from "../../bridge";
import { useAppState } from "../../state";
import { supportReport } from "./supportReport";

// The texts of this block alone.
const text = {
  title: "Диагностика и восстановление",
  timings: (setup: number, ui: number) =>
    `Запуск до настройки окна — ${setup} мс. От начала настройки до запроса версии — ${ui} мс.`,
  repair:
    "Для восстановления сборки нажмите «Проверить файлы» выше. Лаунчер сверит файлы и скачает повреждённые заново.",
  check: "Проверить сервисы и диск",
  checking: "Проверяем…",
  failed: "Не удалось выполнить проверку. Попробуйте ещё раз.",
  api: "API каталога — ",
  cdn: "CDN — ",
  free: "Свободно на диске игры — ",
  unknown: "неизвестно",
  gib: " ГиБ",
  reportNote: "Отчёт для поддержки остаётся на устройстве. Время запуска и свободное место указаны диапазонами.",
  copy: "Скопировать отчёт",
  copied: " Отчёт скопирован.",
  copyRefused: " Выделите текст отчёта и нажмите Ctrl+C.",
};

const stateLabels: Record<ServiceState, string> = {
  ok: "доступен",
  missing: "адрес не найден",
  error: "ошибка ответа",
  offline: "нет связи",
};
const CDN_MISSING = "нет сборки в выбранном канале";

function stateLabel(state: ServiceState, missing = stateLabels.missing): string {
  if (state === "missing") return missing;
  return Object.hasOwn(stateLabels, state) ? stateLabels[state] : String(state);
}

function freeSpace(bytes: number | null): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes)) return text.unknown;
  return `${(bytes / 2 ** 30).toFixed(2)}${text.gib}`;
}

/**
 * Start-up timings, the services check and the support report. The caller builds it anew (its
 * results cleared) whenever the build folder or the channel changes.
 */
export function Diagnostics({ info }: { info: AppInfo | null }) {
  const { status, buildError } = useAppState((s) => ({ status: s.build.status, buildError: s.build.error }));
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<ServicesCheck | "failed" | null>(null);
  const [copied, setCopied] = useState<{ report: string; ok: boolean } | null>(null);
  const running = useRef(false);

  const services = result === "failed" ? null : result;
  const report = supportReport({ info, status, buildError, services });

  const check = async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    setResult(null);
    setCopied(null);
    try {
      setResult(await checkServices());
    } catch {
      setResult("failed");
    } finally {
      running.current = false;
      setChecking(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(report);
      setCopied({ report, ok: true });
    } catch {
      setCopied({ report, ok: false });
    }
  };

  const startup = info?.startup ?? null;
  return (
    <details className="card settings-card diagnostics">
      <summary className="section-title">{text.title}</summary>
      <div className="diagnostics-body">
        {startup !== null && <p className="small text-2">{text.timings(startup.setup_ms, startup.interface_ms)}</p>}
        {status !== null && status.installed !== null && <p className="small text-2">{text.repair}</p>}
        <div>
          <button type="button" className="btn btn-sm" disabled={checking} onClick={() => void check()}>
            {checking ? text.checking : text.check}
          </button>
        </div>
        {result === "failed" && (
          <p className="notice notice-error" role="alert">
            {text.failed}
          </p>
        )}
        {services !== null && (
          <ul className="diagnostics-results">
            <li>
              {text.api}
              {stateLabel(services.api)}
            </li>
            <li>
              {text.cdn}
              {stateLabel(services.cdn, CDN_MISSING)}
            </li>
            <li>
              {text.free}
              {freeSpace(services.free_bytes)}
            </li>
          </ul>
        )}
        <p className="small muted">{text.reportNote}</p>
        <pre className="support-report selectable">{report}</pre>
        <p className="small">
          <button type="button" className="btn btn-sm" disabled={checking} onClick={() => void copy()}>
            {text.copy}
          </button>
          {copied !== null && copied.report === report && (
            <span className={copied.ok ? "copy-status" : "copy-status text-2"}>
              {copied.ok ? text.copied : text.copyRefused}
            </span>
          )}
        </p>
      </div>
    </details>
  );
}
