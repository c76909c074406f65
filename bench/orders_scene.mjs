// What the MCP benchmarks share: a desktop whose window in front holds 3,000 elements (list rows,
// a form of 10 fields and the extra elements given), and percentiles of sorted times.

export function ordersScene(extra = []) {
  const rows = [];
  for (let i = 0; i < 2990 - extra.length; i++) {
    const top = 130 + (i % 40) * 21;
    rows.push({ type: 'item', name: `Order ${100000 + i}`, rect: [220, top, 1200, top + 20], selected: false });
  }
  const form = [];
  for (let i = 0; i < 10; i++) {
    form.push({ type: 'edit', name: `Field ${i + 1}`, value: `value ${i}`, rect: [1300, 130 + i * 40, 1800, 160 + i * 40] });
  }
  return {
    screen: { width: 1920, height: 1080, dpi: 96 },
    foreground: 'orders',
    processes: [{ pid: 4400, exe: 'C:\\Apps\\orders.exe' }],
    windows: [{
      id: 'orders', class: 'OrdersWindow', title: 'Orders', pid: 4400, rect: [200, 100, 1820, 1000],
      elements: [{ type: 'list', name: 'Orders', rect: [210, 120, 1210, 990], children: rows }, ...form, ...extra],
    }],
  };
}

export function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
