// An icon button of a screen's top bar; the label is its tooltip and its accessible name.
export function BarButton({ label, onClick, children }: { label: string; onClick(): void; children: React.ReactNode }) {
  return (
    <button
      title={label}
      aria-label={label}
      onClick={onClick}
      className="no-drag flex size-7 items-center justify-center rounded-md text-text-2 hover:bg-surface-hover hover:text-foreground"
    >
      {children}
    </button>
  )
}
